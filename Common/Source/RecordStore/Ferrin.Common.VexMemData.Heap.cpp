// The block manager (record items from chained blocks with a free list) and
// the string heap (size-classed, reference-counted buffers carved from 16 KB
// blocks).
#include <climits>
#include <cstring>

#include "Ferrin.Common.VexClasses.h"
#include "Ferrin.Common.VexMemData.h"
#include "Ferrin.Common.VexMemData.Private.h"
#include "Ferrin.Common.VexMemUtils.h"
#include "Sys.Exceptions.h"
#include "Sys.Format.h"

namespace Ferrin {

using Detail::VexMemData::Check;

// ------------------------------------------------------------ block manager

TBlockManager::~TBlockManager() { FreeAllBlocks(); }

// The index is not checked here. With 8-byte pointers the headers take 20 and 44 bytes, so for a
// RecordSize of 100 the stride is 144 and item 2 starts 20 + 288 = 308 bytes into the block.
TItemHeader* TBlockManager::ItemAt(TBlockHeader* Block, int Index) const noexcept {
  return reinterpret_cast<TItemHeader*>(reinterpret_cast<uint8_t*>(Block) + sizeof(TBlockHeader) +
                                        static_cast<std::size_t>(Index) * ItemStride());
}

TBlockHeader* TBlockManager::AllocBlock(uint16_t ItemCount, bool StandAloneBlock) {
  const int64_t size = int64_t{ItemCount} * (int64_t{RecordSize} + int64_t{sizeof(TItemHeader)}) +
                       int64_t{sizeof(TBlockHeader)};
  // A block without items would leave the free list empty after
  // AddFreeBlock, and AllocItem would take an item that is not there.
  if (ItemCount == 0 || size > INT32_MAX)
    throw Sys::Exception::CreateFmt(Detail::VexMemData::SBlockTooLarge, Sys::IntToStr(int64_t{ItemCount}),
                                    Sys::IntToStr(int64_t{RecordSize}));
  auto* block = static_cast<TBlockHeader*>(Marshal::AllocHGlobal(static_cast<std::size_t>(size)));
  try {
    // Registered before the block is chained, so when the insertion throws, freeing the memory is
    // enough and the chain is as it was.
    FLiveBlocks.insert(block);
  } catch (...) {
    Marshal::FreeHGlobal(block);
    throw;
  }
  // The item headers are left unwritten; AddFreeBlock fills them for the blocks it adds.
  block->ItemCount = ItemCount;
  block->UsedItems = 0;
  block->Prev = nullptr;
  block->Next = nullptr;
  if (!StandAloneBlock) {
    block->Next = FirstBlock;
    if (FirstBlock) FirstBlock->Prev = block;
    FirstBlock = block;
  }
  return block;
}

void TBlockManager::ReAllocBlock(TBlockHeader*& Block, uint16_t ItemCount) {
  TBlockHeader* old = Block;
  // Allocated before the old block is touched: if this throws, the caller's block and the chain
  // are unchanged. Pointers to items of the old block dangle once it has been replaced.
  TBlockHeader* block = AllocBlock(ItemCount, true);
  block->Prev = old->Prev;
  block->Next = old->Next;
  block->ItemCount = ItemCount;
  block->UsedItems = 0;
  if (block->Prev) block->Prev->Next = block;
  if (block->Next) block->Next->Prev = block;
  if (FirstBlock == old) FirstBlock = block;
  // Free items of the old block must not outlive it on the free list.
  for (TItemHeader* item = FirstFree; item;) {
    // Read before UnlinkFree, which clears the item's links.
    TItemHeader* next = item->Next;
    if (item->Block == old) UnlinkFree(item);
    item = next;
  }
  FLiveBlocks.erase(old);
  Marshal::FreeHGlobal(old);
  Block = block;
}

// The free list is not touched here, so free items of the block must be unlinked first, as
// FreeItem does. Passing true for a chained block would leave its neighbours pointing at freed
// memory.
void TBlockManager::FreeBlock(TBlockHeader* Block, bool StandAloneBlock) {
  if (!StandAloneBlock) {
    if (Block->Prev) Block->Prev->Next = Block->Next;
    if (Block->Next) Block->Next->Prev = Block->Prev;
    if (FirstBlock == Block) FirstBlock = Block->Next;
  }
  FLiveBlocks.erase(Block);
  Marshal::FreeHGlobal(Block);
}

// Walks the chain, so a stand-alone block is not reached and has to go through FreeBlock.
void TBlockManager::FreeAllBlocks() {
  while (FirstBlock) {
    TBlockHeader* next = FirstBlock->Next;
    FLiveBlocks.erase(FirstBlock);
    Marshal::FreeHGlobal(FirstBlock);
    FirstBlock = next;
  }
  // The listed items lay in the blocks just freed.
  FirstFree = nullptr;
}

void TBlockManager::AddFreeBlock() {
  TBlockHeader* block = AllocBlock(DefaultItemCount, false);
  for (int i = 0; i < block->ItemCount; ++i) {
    TItemHeader* item = ItemAt(block, i);
    item->Block = block;
    item->Prev = nullptr;
    item->Next = FirstFree;
    item->Flag = ItemFreeFlag;
    if (FirstFree) FirstFree->Prev = item;
    FirstFree = item;
  }
}

// The item must be on the free list. A null Prev is taken to mean the head, so calling this for an
// unlisted item with null links would set FirstFree to null and lose the whole list.
void TBlockManager::UnlinkFree(TItemHeader* Item) noexcept {
  if (Item->Prev)
    Item->Prev->Next = Item->Next;
  else
    FirstFree = Item->Next;
  if (Item->Next) Item->Next->Prev = Item->Prev;
  Item->Prev = nullptr;
  Item->Next = nullptr;
}

TItemHeader* TBlockManager::AllocItem() {
  if (!FirstFree) AddFreeBlock();
  TItemHeader* item = FirstFree;
  Check(item->Flag == ItemFreeFlag);
  item->Flag = ItemUsedFlag;
  UnlinkFree(item);
  // This count tells FreeItem when the block has become unused.
  ++item->Block->UsedItems;
  return item;
}

// Prev and Next are overwritten when the item goes back on the free list, so the record store must
// have taken it out of its own list before the call.
void TBlockManager::FreeItem(TItemHeader* Item) {
  Check(Item->Flag == ItemUsedFlag);
  TBlockHeader* block = Item->Block;
  if (block->UsedItems > 1) {
    Item->Flag = ItemFreeFlag;
    Item->Prev = nullptr;
    Item->Next = FirstFree;
    if (FirstFree) FirstFree->Prev = Item;
    FirstFree = Item;
    --block->UsedItems;
    return;
  }
  // The block's last used item: every other item is on the free list.
  for (int i = 0; i < block->ItemCount; ++i) {
    // Checked in a pass of its own, before anything is changed: unlinking an item that is not on
    // the free list would damage the list, and a failed check here leaves it whole.
    TItemHeader* other = ItemAt(block, i);
    if (other != Item) Check(other->Flag == ItemFreeFlag);
  }
  Item->Flag = ItemFreeFlag;
  // The item being freed was not put on the list, so it is skipped. In a block of 25 items the
  // other 24 are unlinked.
  for (int i = 0; i < block->ItemCount; ++i) {
    TItemHeader* other = ItemAt(block, i);
    if (other != Item) UnlinkFree(other);
  }
  FreeBlock(block, false);
}

void TBlockManager::PutRecord(TItemHeader* Item, const void* Rec) const {
  CopyBuffer(Rec, GetRecordPtr(Item), RecordSize);
}

void TBlockManager::GetRecord(const TItemHeader* Item, void* Rec) const {
  CopyBuffer(reinterpret_cast<const uint8_t*>(Item) + sizeof(TItemHeader), Rec, RecordSize);
}

// The item's flag is not consulted, so a free item of a live block also gives true.
bool TBlockManager::IsItemAddress(const void* P) const noexcept {
  // The block holding P, if any, is the one with the highest address not
  // above it.
  auto it = FLiveBlocks.upper_bound(static_cast<const TBlockHeader*>(P));
  if (it == FLiveBlocks.begin()) return false;
  const TBlockHeader* block = *--it;
  const auto first = reinterpret_cast<std::uintptr_t>(block) + sizeof(TBlockHeader);
  const auto p = reinterpret_cast<std::uintptr_t>(P);
  if (p < first) return false;
  // The stride follows the current RecordSize, so changing that while blocks are live would make
  // this test and ItemAt miss the real item positions.
  const std::uintptr_t stride = ItemStride();
  const std::uintptr_t offset = p - first;
  // With a stride of 144, offset 288 is item 2, while 290 leaves a remainder of 2 and is refused.
  // The count test refuses addresses beyond the block's end, which the lookup by start address
  // lets through.
  return offset % stride == 0 && offset / stride < block->ItemCount;
}

// Copies record data alone; the destination keeps its own header, with its block, links and flag.
void TBlockManager::CopyRecord(TItemHeader* ItemSrc, TItemHeader* ItemDest) const {
  CopyBuffer(GetRecordPtr(ItemSrc), GetRecordPtr(ItemDest), RecordSize);
}

// -------------------------------------------------------------- string heap

// Holds the heap's lock for a scope when thread safety is on.
class TStringHeap::TLock {
 public:
  // A null section means thread safety is off, and the scope then runs without locking.
  explicit TLock(Sys::TCriticalSection* cs) : FCs(cs) {
    if (FCs) FCs->Enter();
  }
  ~TLock() {
    if (FCs) FCs->Leave();
  }
  TLock(const TLock&) = delete;
  TLock& operator=(const TLock&) = delete;

 private:
  Sys::TCriticalSection* FCs;
};

TStringHeap::~TStringHeap() {
  // Clear may enter the critical section, so it has to run before the section is deleted.
  Clear();
  delete FThreadSafetyCS;
}

void TStringHeap::SetThreadSafety(bool Value) {
  if (Value == FThreadSafety) return;
  if (Value) {
    Check(FThreadSafetyCS == nullptr);
    FThreadSafetyCS = new Sys::TCriticalSection;
  } else {
    delete FThreadSafetyCS;
    FThreadSafetyCS = nullptr;
  }
  FThreadSafety = Value;
}

// Copied bytewise because the header may lie at an unaligned address. The reference word follows
// the four capacity bytes, which puts it two bytes before the buffer.
void TStringHeap::SetHeader(uint8_t* Header, int32_t Capacity, uint16_t Ref) noexcept {
  std::memcpy(Header, &Capacity, sizeof Capacity);
  std::memcpy(Header + sizeof Capacity, &Ref, sizeof Ref);
}

// The link overwrites the start of the buffer's contents. The smallest class has 8 bytes, enough
// for a 64-bit pointer.
void TStringHeap::PushFree(void* Buf, int32_t Class) noexcept {
  std::memcpy(Buf, &FSmallTab[Class], sizeof(void*));
  FSmallTab[Class] = Buf;
}

// FFree is reset for the new block, so the caller must have dealt with the rest of the previous
// one beforehand.
void TStringHeap::LinkBlock(TBlock* Block) noexcept {
  Block->Next = FRoot;
  FRoot = Block;
  FFree = BlockDataSize;
}

void* TStringHeap::NewBuf(int32_t Size) {
  if (Size <= 0) return nullptr;
  if (int64_t{Size} + BufHeaderSize > INT32_MAX) Sys::RaiseOutOfMemory();
  TLock lock(FThreadSafetyCS);
  FEmpty = false;
  if (Size > MaxSmallSize) {
    auto* header = static_cast<uint8_t*>(Marshal::AllocHGlobal(static_cast<std::size_t>(Size) + BufHeaderSize));
    SetHeader(header, Size, RefOne);
    FSysGetMem = true;
    ++FLargeInUse;
    return header + BufHeaderSize;
  }
  // Rounds up to a whole class: 1 to 8 bytes give class 1, 9 gives class 2, and 2000 gives class
  // 250.
  void* buf = NewSmallBuf((Size + SizeStep - 1) / SizeStep);
  ++FSmallInUse;
  return buf;
}

void* TStringHeap::NewSmallBuf(int32_t Class) {
  if (void* buf = FSmallTab[Class]) {
    // Pops the head by copying its stored link into the table. The capacity in its header is still
    // valid from the carving, so the reference word alone is rewritten.
    std::memcpy(&FSmallTab[Class], buf, sizeof(void*));
    std::memcpy(static_cast<uint8_t*>(buf) + RefOffset, &RefOne, sizeof RefOne);
    return buf;
  }
  int32_t capacity = Class * SizeStep;
  const int32_t needed = capacity + BufHeaderSize;
  if (!FRoot) {
    LinkBlock(static_cast<TBlock*>(Marshal::AllocHGlobal(sizeof(TBlock))));
  } else if (FFree < needed) {
    // The rest of the newest block becomes a free buffer of the largest
    // class it holds (the last carve left at least MinLeftover bytes).
    auto* fresh = static_cast<TBlock*>(Marshal::AllocHGlobal(sizeof(TBlock)));
    // With 100 bytes left, (100 - 6) / 8 gives class 11: an 88-byte buffer plus its header, with 6
    // bytes unused. The new block is already allocated at this point, so a failed allocation
    // changes nothing.
    const int32_t restClass = (FFree - BufHeaderSize) / SizeStep;
    Check(restClass >= 1 && restClass <= SmallClassCount);
    uint8_t* rest = FRoot->Data + (BlockDataSize - FFree);
    SetHeader(rest, restClass * SizeStep, RefFree);
    PushFree(rest + BufHeaderSize, restClass);
    LinkBlock(fresh);
  }
  // FFree counts back from the block's end, so the next free byte is at BlockDataSize - FFree.
  // FRoot may have just been replaced, hence the address is taken here.
  uint8_t* header = FRoot->Data + (BlockDataSize - FFree);
  const int32_t left = FFree - needed;
  if (left < MinLeftover) {
    // Too little for another buffer: this one takes what a whole step of the
    // rest gives, and the next request starts a new block.
    auto* fresh = static_cast<TBlock*>(Marshal::AllocHGlobal(sizeof(TBlock)));
    const int32_t extra = left / SizeStep * SizeStep;
    // For a class 2 request with 32 bytes left, 10 remain after the carve and the capacity grows
    // from 16 to 24, so the buffer is later freed into class 3. Growth stops at MaxSmallSize: a
    // larger capacity would make DisposeBuf treat this part of a block as a separate allocation.
    if (capacity + extra <= MaxSmallSize) capacity += extra;
    SetHeader(header, capacity, RefOne);
    LinkBlock(fresh);
  } else {
    SetHeader(header, capacity, RefOne);
    FFree = left;
  }
  return header + BufHeaderSize;
}

void TStringHeap::DisposeBuf(void* Buf) {
  if (!Buf) return;
  TLock lock(FThreadSafetyCS);
  auto* buf = static_cast<uint8_t*>(Buf);
  uint16_t ref;
  std::memcpy(&ref, buf + RefOffset, sizeof ref);
  Check(ref > RefFree, Detail::VexMemData::SDisposeBufFailed);
  if (ref > RefOne) {
    --ref;
    std::memcpy(buf + RefOffset, &ref, sizeof ref);
    return;
  }
  int32_t capacity;
  std::memcpy(&capacity, buf + CapacityOffset, sizeof capacity);
  Check(capacity > 0, Detail::VexMemData::SSmallTabFailed);
  // Marked free before it is listed, so disposing of it again while it waits there fails the check
  // above.
  std::memcpy(buf + RefOffset, &RefFree, sizeof RefFree);
  // The capacity decides where the buffer goes: 2000 gives class 250 and a free list, 2001 gives
  // 251 and the general allocator.
  const int64_t cls = (int64_t{capacity} + SizeStep - 1) / SizeStep;
  if (cls <= SmallClassCount) {
    PushFree(buf, static_cast<int32_t>(cls));
    --FSmallInUse;
  } else {
    // A large allocation starts at its header, not at the address the caller holds.
    Marshal::FreeHGlobal(buf - BufHeaderSize);
    --FLargeInUse;
  }
}

void TStringHeap::AddRef(void* Buf) {
  if (!Buf) return;
  auto* buf = static_cast<uint8_t*>(Buf);
  uint16_t ref;
  std::memcpy(&ref, buf + RefOffset, sizeof ref);
  // At the maximum the word would wrap to 0 and read as free.
  Check(ref > RefFree && ref < RefMax, Detail::VexMemData::SAddRefStrFailed);
  ++ref;
  std::memcpy(buf + RefOffset, &ref, sizeof ref);
}

namespace Detail::VexMemData {

// The buffer size for len units of CharT and a terminator; a size past what
// a 32-bit request can carry raises EOutOfMemory instead of wrapping.
template <class CharT>
int32_t TerminatedSize(std::size_t len) {
  // Tested before multiplying, so the product cannot wrap. For 2-byte units the limit is
  // 1,073,741,819, which gives 2,147,483,640 bytes and still leaves room for the header.
  const std::size_t limit = (INT32_MAX - TStringHeap::BufHeaderSize) / sizeof(CharT) - 1;
  if (len > limit) Sys::RaiseOutOfMemory();
  return static_cast<int32_t>((len + 1) * sizeof(CharT));
}

template <class CharT>
std::size_t MeasuredLength(const CharT* str, int32_t len) noexcept {
  // A length of 0 or more is taken as given, so zeros inside the text are kept and that many units
  // must be readable.
  return len < 0 ? std::char_traits<CharT>::length(str) : static_cast<std::size_t>(len);
}

template <class CharT>
CharT* AllocTerminated(TStringHeap& heap, const CharT* str, std::size_t len) {
  const int32_t size = TerminatedSize<CharT>(len);
  // The size includes the terminator and is therefore positive, so NewBuf does not return null
  // here, even for empty text.
  auto* buf = static_cast<CharT*>(heap.NewBuf(size));
  std::memcpy(buf, str, len * sizeof(CharT));
  const CharT zero{};
  std::memcpy(buf + len, &zero, sizeof zero);
  return buf;
}

template <class CharT>
CharT* AllocTrimmed(TStringHeap& heap, const CharT* str, int32_t& len) {
  std::size_t n = MeasuredLength(str, len);
  while (n > 0 && (str[n - 1] == CharT(' ') || str[n - 1] == CharT(0))) --n;
  CharT* buf = AllocTerminated(heap, str, n);
  // Set after the allocation, so the caller's length is unchanged if that throws. The cast fits
  // because TerminatedSize has refused longer text. Text of blanks alone yields a length of 0 and
  // a buffer holding just the terminator.
  len = static_cast<int32_t>(n);
  return buf;
}

}  // namespace Detail::VexMemData

char* TStringHeap::AllocStr(const char* Str, int32_t Len) {
  if (!Str) return nullptr;
  return Detail::VexMemData::AllocTerminated(*this, Str, Detail::VexMemData::MeasuredLength(Str, Len));
}

char16_t* TStringHeap::AllocWideStr(const char16_t* Str, int32_t Len) {
  if (!Str) return nullptr;
  return Detail::VexMemData::AllocTerminated(*this, Str, Detail::VexMemData::MeasuredLength(Str, Len));
}

char* TStringHeap::AllocTrimmedStr(const char* Str, int32_t& Len) {
  // Len is left as it was when there is no text.
  if (!Str) return nullptr;
  return Detail::VexMemData::AllocTrimmed(*this, Str, Len);
}

char16_t* TStringHeap::AllocTrimmedWideStr(const char16_t* Str, int32_t& Len) {
  if (!Str) return nullptr;
  return Detail::VexMemData::AllocTrimmed(*this, Str, Len);
}

void TStringHeap::Clear() {
  if (FEmpty) return;
  TLock lock(FThreadSafetyCS);
  while (FRoot) {
    TBlock* next = FRoot->Next;
    Marshal::FreeHGlobal(FRoot);
    FRoot = next;
  }
  FFree = BlockDataSize;
  // The free buffers lay inside the released blocks, so a head kept here would hand out freed
  // memory.
  for (void*& head : FSmallTab) head = nullptr;
  // FLargeInUse is kept, because large buffers outlive this call and are counted down by
  // DisposeBuf.
  FSmallInUse = 0;
  FEmpty = true;
  FSysGetMem = false;
}

}  // namespace Ferrin
