// The block manager and the string heap of the in-memory data unit.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "Ferrin.Common.VexClasses.h"
#include "Ferrin.Common.VexMemData.h"
#include "Sys.Exceptions.h"

using namespace Ferrin;

namespace {

// Opens the heap's bookkeeping to the tests.
class THeapProbe : public TStringHeap {
 public:
  using TStringHeap::BlockDataSize;
  // FFree counts the bytes of the newest block that have not been handed out yet. Buffers waiting
  // in the free lists are not part of it.
  int32_t FreeBytes() const { return FFree; }
  // Class is a capacity divided by SizeStep, so 24-byte buffers hang in list 3.
  void* ListHead(int Class) const { return FSmallTab[Class]; }
  const void* Root() const { return FRoot; }
  // The first data byte of the newest block.
  const uint8_t* RootData() const { return FRoot->Data; }
};

// The header lies in front of the data, so both words are read relative to the pointer NewBuf
// returned and not to the start of the block.
int32_t Capacity(const void* buf) { return Marshal::ReadInt32(buf, TStringHeap::CapacityOffset); }
uint16_t RefWord(const void* buf) { return Marshal::ReadUInt16(buf, TStringHeap::RefOffset); }

// The assertion text without its "(source, line N)" tail.
std::string AssertionText(const Sys::EAssertionFailed& e) {
  const std::string msg = e.Message().ToUtf8();
  // Without a " (" find returns npos and substr keeps the whole text, so a message that lost its
  // tail still reaches the comparison.
  return msg.substr(0, msg.find(" ("));
}

// Runs f and returns the text of the assertion it raises, so a test can compare it with the
// expected words. An exception of another type passes through and fails the test.
template <class F>
std::string AssertionOf(F f) {
  try {
    f();
  } catch (const Sys::EAssertionFailed& e) {
    // The tail is checked here because AssertionText cuts it off before the callers compare.
    EXPECT_NE(e.Message().ToUtf8().find("(VexMemData, line"), std::string::npos) << e.Message();
    return AssertionText(e);
  }
  // Returned when f raises nothing; it matches no expected text, so the caller's comparison fails
  // with a readable value.
  return "no assertion";
}

// Packed header members are copied before gtest binds a reference to them.
template <class T>
T Val(T v) {
  return v;
}

// The distance between the data of two neighbouring buffers in a block: the capacity plus the
// header of the following buffer.
constexpr int32_t Step(int32_t size) { return size + TStringHeap::BufHeaderSize; }

}  // namespace

// ------------------------------------------------------------ string heap

TEST(VexMemDataHeapTest, RequestsTakeTheirSizeClass) {
  struct Case {
    int32_t size;
    int32_t capacity;
    bool large;
  };
  // Up to 2000 the capacity is the size rounded up to a multiple of 8, so 9 takes 16 and 1999
  // takes 2000. From 2001 on the buffer is a large one and its capacity is exactly the size asked
  // for.
  const Case cases[] = {{1, 8, false}, {8, 8, false}, {9, 16, false}, {1999, 2000, false},
                        {2000, 2000, false}, {2001, 2001, true}, {70000, 70000, true}};
  for (const Case& c : cases) {
    // A fresh heap for each case, because SysGetMem reports on the heap as a whole and a large
    // request in an earlier case would still show.
    TStringHeap heap;
    void* buf = heap.NewBuf(c.size);
    ASSERT_NE(buf, nullptr);
    // Buffers also hold char16_t text, which needs an even address.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(buf) % 2, 0u);
    EXPECT_EQ(Capacity(buf), c.capacity) << c.size;
    EXPECT_EQ(RefWord(buf), TStringHeap::RefOne);
    EXPECT_EQ(heap.SysGetMem(), c.large) << c.size;
    EXPECT_FALSE(heap.Empty());
    // Fills the buffer to its last requested byte before DisposeBuf has to read the header again.
    std::memset(buf, 0xAB, static_cast<std::size_t>(c.size));
    heap.DisposeBuf(buf);
  }
  TStringHeap heap;
  EXPECT_EQ(heap.NewBuf(0), nullptr);
  EXPECT_EQ(heap.NewBuf(-5), nullptr);
}

TEST(VexMemDataHeapTest, TwoThousandByteRequestsFillABlockAndLeaveTheRestAsAFreeBuffer) {
  THeapProbe heap;
  const int32_t perBlock = THeapProbe::BlockDataSize / Step(2000);
  const int32_t rest = THeapProbe::BlockDataSize - perBlock * Step(2000);
  // The rest gives up a header of its own first, and the division drops what does not fill a whole
  // step: class 40 stands for a capacity of 320 bytes.
  const int32_t restClass = (rest - TStringHeap::BufHeaderSize) / TStringHeap::SizeStep;
  // The addresses and classes below are built on these two values, so the test stops here if the
  // block size or the header size changes.
  ASSERT_EQ(perBlock, 8);
  ASSERT_EQ(restClass, 40);

  std::vector<void*> bufs;
  for (int i = 0; i < perBlock; ++i) bufs.push_back(heap.NewBuf(2000));
  // Kept before the ninth request, which replaces the root.
  const void* firstBlock = heap.Root();
  EXPECT_EQ(heap.FreeBytes(), rest);
  for (int i = 1; i < perBlock; ++i)
    EXPECT_EQ(static_cast<uint8_t*>(bufs[i]) - static_cast<uint8_t*>(bufs[i - 1]), Step(2000));

  // The next one does not fit: the rest becomes a free buffer of its class
  // and a new block starts.
  void* next = heap.NewBuf(2000);
  EXPECT_NE(heap.Root(), firstBlock);
  EXPECT_EQ(static_cast<const uint8_t*>(next), heap.RootData() + TStringHeap::BufHeaderSize);
  EXPECT_EQ(heap.FreeBytes(), THeapProbe::BlockDataSize - Step(2000));
  void* leftover = heap.ListHead(restClass);
  ASSERT_NE(leftover, nullptr);
  // The leftover starts where the ninth buffer would have been, one step behind the eighth.
  EXPECT_EQ(leftover, static_cast<uint8_t*>(bufs.back()) + Step(2000));
  EXPECT_EQ(Capacity(leftover), restClass * TStringHeap::SizeStep);
  EXPECT_EQ(RefWord(leftover), TStringHeap::RefFree);

  // A request of exactly that class takes it.
  EXPECT_EQ(heap.NewBuf(restClass * TStringHeap::SizeStep - 3), leftover);
  // The request was for 317 bytes, which rounds up to 320 and so to class 40; the list held one
  // buffer and is empty again.
  EXPECT_EQ(heap.ListHead(restClass), nullptr);
  EXPECT_EQ(RefWord(leftover), TStringHeap::RefOne);
}

TEST(VexMemDataHeapTest, ABufferThatLeavesTooLittleTakesTheRestAndANewBlockStarts) {
  THeapProbe heap;
  while (heap.FreeBytes() >= Step(2000) || heap.Empty()) heap.NewBuf(2000);
  // Fewer bytes than one more 2000-byte step are left, the same rest as after eight buffers in the
  // test above.
  const int32_t rest = heap.FreeBytes();
  // A class that leaves fewer than 14 bytes, at least 8 of them.
  const int32_t cls = (rest - TStringHeap::BufHeaderSize - TStringHeap::MinLeftover) / TStringHeap::SizeStep + 1;
  // What would remain behind the new buffer. With the rest at hand cls is 39, so 312 bytes are
  // requested and 8 to 13 are left over.
  const int32_t left = rest - Step(cls * TStringHeap::SizeStep);
  ASSERT_LT(left, TStringHeap::MinLeftover);
  ASSERT_GE(left, TStringHeap::SizeStep);
  const void* oldRoot = heap.Root();
  void* buf = heap.NewBuf(cls * TStringHeap::SizeStep);
  // The remainder is too small for a buffer of its own but holds one more step, so the capacity
  // grows from 312 to 320.
  EXPECT_EQ(Capacity(buf), (cls + 1) * TStringHeap::SizeStep);
  EXPECT_NE(heap.Root(), oldRoot);
  // The new block is started at once and is still untouched, unlike the case above, where the
  // request that did not fit took its first step.
  EXPECT_EQ(heap.FreeBytes(), THeapProbe::BlockDataSize);
  // Released, it goes to the class of its grown capacity.
  heap.DisposeBuf(buf);
  // DisposeBuf finds the list from the capacity word in the header, not from the size once
  // requested, so the buffer lands in class 40 and not 39.
  EXPECT_EQ(heap.ListHead(cls + 1), buf);
}

TEST(VexMemDataHeapTest, ReferencesCountDownToTheFreeList) {
  THeapProbe heap;
  // 20 rounds up to 24, class 3, which is why the request for 24 below gets the same buffer back.
  void* buf = heap.NewBuf(20);
  heap.DisposeBuf(buf);
  EXPECT_EQ(RefWord(buf), TStringHeap::RefFree);
  EXPECT_EQ(heap.ListHead(3), buf);
  void* again = heap.NewBuf(24);
  EXPECT_EQ(again, buf);
  EXPECT_EQ(RefWord(again), TStringHeap::RefOne);

  heap.AddRef(again);
  heap.AddRef(again);
  // A null pointer is accepted and changes nothing, as with DisposeBuf below.
  heap.AddRef(nullptr);
  heap.DisposeBuf(again);
  heap.DisposeBuf(again);
  // One reference from NewBuf plus two added, less two released: the buffer is still in use and
  // must not be in the list yet.
  EXPECT_EQ(RefWord(again), TStringHeap::RefOne);
  EXPECT_EQ(heap.ListHead(3), nullptr);
  heap.DisposeBuf(again);
  EXPECT_EQ(heap.ListHead(3), again);
  heap.DisposeBuf(nullptr);

  EXPECT_EQ(AssertionOf([&] { heap.DisposeBuf(again); }), "DisposeBuf failed");
  EXPECT_EQ(AssertionOf([&] { heap.AddRef(again); }), "AddRefStr failed");
  // The refused calls left the reference word alone, so the buffer is still marked free.
  EXPECT_EQ(RefWord(again), TStringHeap::RefFree);
}

TEST(VexMemDataHeapTest, AddRefStopsAtTheLargestReferenceWordInsteadOfWrapping) {
  TStringHeap heap;
  void* buf = heap.NewBuf(8);
  int added = 0;
  while (RefWord(buf) < TStringHeap::RefMax) {
    heap.AddRef(buf);
    ++added;
  }
  // Each AddRef raises the word by one, starting from the RefOne that NewBuf sets.
  EXPECT_EQ(added, TStringHeap::RefMax - TStringHeap::RefOne);
  EXPECT_EQ(AssertionOf([&] { heap.AddRef(buf); }), "AddRefStr failed");
  EXPECT_EQ(RefWord(buf), TStringHeap::RefMax);
  // Runs added + 1 times: once for each added reference and once for the one from NewBuf.
  for (int i = 0; i <= added; ++i) heap.DisposeBuf(buf);
  EXPECT_EQ(RefWord(buf), TStringHeap::RefFree);
}

TEST(VexMemDataHeapTest, CorruptCapacityFailsDisposeBuf) {
  TStringHeap heap;
  void* buf = heap.NewBuf(8);
  // Overwrites the header in place. A capacity of 0 belongs to no size class, so DisposeBuf has no
  // list to put the buffer in.
  Marshal::WriteInt32(buf, TStringHeap::CapacityOffset, 0);
  EXPECT_EQ(AssertionOf([&] { heap.DisposeBuf(buf); }), "SmallTab in DisposeBuf failed");
}

TEST(VexMemDataHeapTest, ClearReleasesSmallBuffersAndLeavesLargeOnes) {
  THeapProbe heap;
  heap.Clear();  // nothing handed out yet: nothing happens
  EXPECT_TRUE(heap.Empty());
  EXPECT_EQ(heap.Root(), nullptr);

  heap.SetThreadSafety(true);
  void* small = heap.NewBuf(100);
  // Leaves a free buffer in class 2, so that Clear also has a list to empty. A pointer left there
  // would lead into a released block.
  heap.DisposeBuf(heap.NewBuf(16));
  void* large = heap.NewBuf(5000);
  std::memset(large, 1, 5000);
  ASSERT_NE(small, nullptr);
  EXPECT_TRUE(heap.SysGetMem());
  heap.Clear();
  // From here on small points into released memory and must not be used or disposed.
  EXPECT_TRUE(heap.Empty());
  EXPECT_FALSE(heap.SysGetMem());
  EXPECT_EQ(heap.FreeBytes(), THeapProbe::BlockDataSize);
  EXPECT_EQ(heap.Root(), nullptr);
  EXPECT_EQ(heap.ListHead(2), nullptr);
  // Large buffers are not tracked: still valid, released one by one.
  EXPECT_EQ(static_cast<uint8_t*>(large)[4999], 1);
  // Clear did not release it, so the caller still owes this call.
  heap.DisposeBuf(large);
  heap.SetThreadSafety(false);
  EXPECT_FALSE(heap.ThreadSafety());
}

TEST(VexMemDataHeapTest, TextCopiesCarryATerminatorAndTrimmedOnesDropTrailingBlanks) {
  TStringHeap heap;
  char* s = heap.AllocStr("abc", -1);
  EXPECT_STREQ(s, "abc");
  // Three characters and the terminator need 4 bytes, which rounds up to 8.
  EXPECT_EQ(Capacity(s), 8);
  char* part = heap.AllocStr("abcdef", 2);
  EXPECT_STREQ(part, "ab");
  char* empty = heap.AllocStr("", 0);
  // Empty text still gets a buffer with its terminator; a null source, below, gives null.
  EXPECT_STREQ(empty, "");
  EXPECT_EQ(heap.AllocStr(nullptr, 3), nullptr);

  char16_t* w = heap.AllocWideStr(u"h\u00e9llo", -1);
  EXPECT_EQ(std::u16string(w), u"h\u00e9llo");
  // Five characters and the terminator are 12 bytes, rounded up to 16.
  EXPECT_EQ(Capacity(w), 16);
  char16_t* wpart = heap.AllocWideStr(u"xyz", 1);
  EXPECT_EQ(std::u16string(wpart), u"x");

  struct Case {
    const char* text;
    int32_t len;
    int32_t kept;
  };
  // Trailing blanks and zero characters are dropped, inner blanks stay. In the fourth case the
  // length of 3 ends the text before the zero, and -1 has the length measured first.
  const Case cases[] = {{"ab  \0", 5, 2}, {"   ", 3, 0}, {"a b", 3, 3}, {"ab \0cd", 3, 2}, {"xy  ", -1, 2}};
  for (const Case& c : cases) {
    int32_t len = c.len;
    // len goes in as the length to read and comes back as the length kept.
    char* t = heap.AllocTrimmedStr(c.text, len);
    EXPECT_EQ(len, c.kept) << c.text;
    EXPECT_EQ(std::string(t), std::string(c.text, static_cast<std::size_t>(c.kept)));

    std::u16string wide;
    // Built character by character, so that a zero inside the given length is carried over as
    // well.
    for (int i = 0; i < (c.len < 0 ? int(std::strlen(c.text)) : c.len); ++i) wide += char16_t(c.text[i]);
    // Taken from the case again, because the narrow call has already overwritten len.
    int32_t wlen = c.len;
    char16_t* wt = heap.AllocTrimmedWideStr(wide.c_str(), wlen);
    EXPECT_EQ(wlen, c.kept);
    EXPECT_EQ(std::u16string(wt), wide.substr(0, static_cast<std::size_t>(c.kept)));
  }
  int32_t len = 4;
  EXPECT_EQ(heap.AllocTrimmedStr(nullptr, len), nullptr);
}

TEST(VexMemDataHeapTest, RequestsTooLargeForA32BitSizeRaiseOutOfMemory) {
  TStringHeap heap;
  const char text[] = "abc";
  const char16_t wide[] = u"abc";
  EXPECT_THROW(heap.NewBuf(INT32_MAX), Sys::EOutOfMemory);
  // The smallest size that no longer fits once the header is added: the sum is INT32_MAX + 1.
  EXPECT_THROW(heap.NewBuf(INT32_MAX - TStringHeap::BufHeaderSize + 1), Sys::EOutOfMemory);
  // Len + 1 and 2 * Len + 2 would wrap in 32 bits.
  EXPECT_THROW(heap.AllocStr(text, INT32_MAX), Sys::EOutOfMemory);
  // 2 * 1073741823 + 2 is 2147483648, one more than INT32_MAX. The texts are only three characters
  // long, so the length has to be refused before anything is copied.
  EXPECT_THROW(heap.AllocWideStr(wide, INT32_MAX / 2), Sys::EOutOfMemory);
  EXPECT_THROW(heap.AllocWideStr(wide, INT32_MAX), Sys::EOutOfMemory);
  // None of the refused requests left a buffer or a block behind.
  EXPECT_TRUE(heap.Empty());
}

// ------------------------------------------------------------ block manager

TEST(VexMemDataBlockManagerTest, ItemsComeFromBlocksThatGoAwayWithTheirLastItem) {
  TBlockManager bm;
  // Set before the first allocation, since the size of a block and the distance between its items
  // depend on it.
  bm.RecordSize = 13;  // odd: item headers sit at odd offsets
  TItemHeader* item = bm.AllocItem();
  TBlockHeader* block = bm.FirstBlock;
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(Val(block->ItemCount), 25);
  EXPECT_EQ(Val(block->UsedItems), 1);
  EXPECT_EQ(Val(item->Block), block);
  EXPECT_EQ(Val(item->Flag), ItemUsedFlag);
  // The free list runs from the block's last item down; the first handed out
  // is the last one.
  const std::size_t stride = sizeof(TItemHeader) + 13;
  // Item 24 is the last of 25. The items follow the block header without padding, each a header
  // and its 13 record bytes.
  EXPECT_EQ(reinterpret_cast<uint8_t*>(item), reinterpret_cast<uint8_t*>(block) + sizeof(TBlockHeader) + 24 * stride);
  int freeCount = 0;
  for (TItemHeader* f = bm.FirstFree; f; f = f->Next) {
    EXPECT_EQ(Val(f->Flag), ItemFreeFlag);
    EXPECT_TRUE(Val(f->Next) == nullptr || f->Next->Prev == f);
    ++freeCount;
  }
  EXPECT_EQ(freeCount, 24);

  // This was the only used item, so the block goes and its 24 free items leave the free list with
  // it. item and block are dangling afterwards.
  bm.FreeItem(item);
  EXPECT_EQ(bm.FirstBlock, nullptr);
  EXPECT_EQ(bm.FirstFree, nullptr);
  TItemHeader* again = bm.AllocItem();
  EXPECT_NE(bm.FirstBlock, nullptr);
  EXPECT_EQ(Val(bm.FirstBlock->UsedItems), 1);
  bm.FreeItem(again);
}

TEST(VexMemDataBlockManagerTest, RecordsMoveInAndOutOfItems) {
  TBlockManager bm;
  bm.RecordSize = 7;
  TItemHeader* a = bm.AllocItem();
  TItemHeader* b = bm.AllocItem();
  bm.PutRecord(a, "abcdefg");
  // The source comes first, the destination second.
  bm.CopyRecord(a, b);
  // One byte more than the record and zeroed, so the result can be compared as a string.
  char out[8] = {};
  bm.GetRecord(b, out);
  EXPECT_STREQ(out, "abcdefg");
  EXPECT_EQ(std::memcmp(bm.GetRecordPtr(a), "abcdefg", 7), 0);
  EXPECT_EQ(static_cast<uint8_t*>(bm.GetRecordPtr(a)) - reinterpret_cast<uint8_t*>(a),
            static_cast<std::ptrdiff_t>(sizeof(TItemHeader)));
}

TEST(VexMemDataBlockManagerTest, DoubleFreeAndForeignItemsFailTheAssertion) {
  TBlockManager bm;
  bm.RecordSize = 4;
  // Keeps the block in use. Without it the first FreeItem would release the block, and the second
  // would read freed memory.
  TItemHeader* keep = bm.AllocItem();
  TItemHeader* item = bm.AllocItem();
  bm.FreeItem(item);
  EXPECT_EQ(AssertionOf([&] { bm.FreeItem(item); }), "Assertion failure");
  TItemHeader* next = bm.AllocItem();
  next->Flag = 0;  // as a foreign pointer would look
  EXPECT_EQ(AssertionOf([&] { bm.FreeItem(next); }), "Assertion failure");
  // The true flag is put back so that the item can be released properly.
  next->Flag = ItemUsedFlag;
  bm.FreeItem(next);
  bm.FreeItem(keep);
}

TEST(VexMemDataBlockManagerTest, BlockBeyond32BitsOrWithoutItemsIsRefused) {
  struct Case {
    int32_t recordSize;
    uint16_t itemCount;
    const char* message;
  };
  // 25 records of 1073741823 bytes exceed a 32-bit size; a block of 0 items could never hand one
  // out.
  const Case cases[] = {
      {INT32_MAX / 2, 25, "Memory can't be allocated for 25 rows, size of 1073741823 each"},
      {8, 0, "Memory can't be allocated for 0 rows, size of 8 each"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    TBlockManager bm;
    bm.RecordSize = c.recordSize;
    bm.DefaultItemCount = c.itemCount;
    try {
      bm.AllocItem();
      ADD_FAILURE() << "no error";
    } catch (const Sys::Exception& e) {
      // Exactly the base class, not one derived from it such as EOutOfMemory.
      EXPECT_EQ(e.ClassType(), Sys::Exception::StaticClass());
      EXPECT_EQ(e.Message().ToUtf8(), c.message);
    }
    // The refusal comes before anything is linked, so both lists are still empty.
    EXPECT_EQ(bm.FirstBlock, nullptr);
    EXPECT_EQ(bm.FirstFree, nullptr);
  }
}

TEST(VexMemDataBlockManagerTest, RandomAllocationAndReleaseKeepTheListsConsistent) {
  TBlockManager bm;
  bm.RecordSize = 3;
  // Small blocks fill up and empty often, which exercises linking and unlinking.
  bm.DefaultItemCount = 5;
  // A fixed seed makes every run take the same steps.
  std::mt19937 rng(7);
  std::vector<TItemHeader*> used;
  for (int step = 0; step < 3000; ++step) {
    // Three steps in five allocate, so the number of used items tends to grow while blocks still
    // come and go.
    if (used.empty() || rng() % 5 < 3) {
      TItemHeader* item = bm.AllocItem();
      bm.PutRecord(item, "xyz");
      used.push_back(item);
    } else {
      const std::size_t i = rng() % used.size();
      bm.FreeItem(used[i]);
      used.erase(used.begin() + static_cast<std::ptrdiff_t>(i));
    }
    if (step % 50 != 0) continue;
    // Every chained block has used items; free items belong to chained
    // blocks; counts add up.
    std::set<TBlockHeader*> blocks;
    int capacity = 0;
    for (TBlockHeader* b = bm.FirstBlock; b; b = b->Next) {
      EXPECT_GT(Val(b->UsedItems), 0);
      EXPECT_TRUE(Val(b->Next) == nullptr || b->Next->Prev == b);
      blocks.insert(b);
      capacity += b->ItemCount;
    }
    int freeCount = 0;
    for (TItemHeader* f = bm.FirstFree; f; f = f->Next) {
      EXPECT_EQ(Val(f->Flag), ItemFreeFlag);
      EXPECT_TRUE(blocks.count(Val(f->Block)));
      ++freeCount;
    }
    // Each item of a chained block is either free or used, so a lost or doubly listed item breaks
    // this sum.
    EXPECT_EQ(freeCount + static_cast<int>(used.size()), capacity);
  }
  for (TItemHeader* item : used) bm.FreeItem(item);
  EXPECT_EQ(bm.FirstBlock, nullptr);
}

TEST(VexMemDataBlockManagerTest, StandAloneBlocksStayOffTheChain) {
  TBlockManager bm;
  bm.RecordSize = 8;
  // The second argument makes the block stand alone; it is released with the same value below.
  TBlockHeader* alone = bm.AllocBlock(3, true);
  EXPECT_EQ(bm.FirstBlock, nullptr);
  EXPECT_EQ(Val(alone->ItemCount), 3);
  EXPECT_EQ(Val(alone->Prev), nullptr);
  EXPECT_EQ(Val(alone->Next), nullptr);
  bm.FreeBlock(alone, true);

  TBlockHeader* a = bm.AllocBlock(2, false);
  TBlockHeader* b = bm.AllocBlock(2, false);
  // New blocks are chained at the head.
  EXPECT_EQ(bm.FirstBlock, b);
  EXPECT_EQ(Val(b->Next), a);
  bm.FreeBlock(b, false);
  EXPECT_EQ(bm.FirstBlock, a);
  // With the head gone, its successor must not point back to the freed block.
  EXPECT_EQ(Val(a->Prev), nullptr);
}

TEST(VexMemDataBlockManagerTest, ReAllocBlockTakesTheOldBlocksPlaceAndItsFreeItemsAlong) {
  TBlockManager bm;
  bm.RecordSize = 5;
  // Sits behind the block to be replaced, so that relinking the neighbour can be checked.
  // AllocBlock puts none of its items in the free list, which is why that list can be empty
  // further down.
  TBlockHeader* extra = bm.AllocBlock(4, false);
  bm.AddFreeBlock();  // at the head, its 25 items free
  TBlockHeader* block = bm.FirstBlock;
  ASSERT_NE(bm.FirstFree, nullptr);
  bm.ReAllocBlock(block, 10);
  // block now names the replacement, which stands at the head where the old one was.
  EXPECT_EQ(bm.FirstBlock, block);
  EXPECT_EQ(Val(block->ItemCount), 10);
  EXPECT_EQ(Val(block->UsedItems), 0);
  EXPECT_EQ(Val(block->Next), extra);
  EXPECT_EQ(Val(extra->Prev), block);
  // No free item refers to the freed block: the next allocation makes a
  // fresh block instead of handing out freed memory.
  EXPECT_EQ(bm.FirstFree, nullptr);
  // Comes from a new block at the head, although the replaced block and extra are still chained.
  TItemHeader* fresh = bm.AllocItem();
  EXPECT_EQ(Val(fresh->Flag), ItemUsedFlag);
  EXPECT_EQ(Val(fresh->Block), bm.FirstBlock);
  bm.FreeItem(fresh);
}
